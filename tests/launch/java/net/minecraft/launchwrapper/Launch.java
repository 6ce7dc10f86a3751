package net.minecraft.launchwrapper;

// Stands in for a loader's launch class: tells which one ran and with which ignore list, then
// starts the game's main class found on the class path.
public class Launch {
  public static void main(String[] args) throws Exception {
    System.out.println("loader main net.minecraft.launchwrapper.Launch");
    System.out.println("ignoreList=" + System.getProperty("ignoreList"));
    System.out.println("classpath=" + System.getProperty("java.class.path"));
    Class.forName("net.minecraft.client.main.Main").getMethod("main", String[].class).invoke(null, (Object) args);
  }
}
